// Every navigation sets the location hash; the application root maps it to a screen.
export function navigate(route: string): void {
  location.hash = '#' + route;
}
