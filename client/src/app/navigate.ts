// All navigation goes through the location hash; the hash-change event drives the screen.
export function navigate(route: string): void {
  window.location.hash = '#' + route;
}

export type Navigate = (route: string) => void;
