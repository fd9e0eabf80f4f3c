// The current time as the stores record it: whole Unix seconds.
export function unixNow(): number {
  return Math.floor(Date.now() / 1000);
}
