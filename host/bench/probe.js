// Epoch milliseconds of the index document's first contentful paint (null if none).
const entry = await new Promise((resolve) => {
  const found = performance.getEntriesByName('first-contentful-paint')[0];
  if (found) { resolve(found); return; }
  new PerformanceObserver((list) => {
    const paint = list.getEntriesByName('first-contentful-paint')[0];
    if (paint) resolve(paint);
  }).observe({ type: 'paint', buffered: true });
  setTimeout(() => resolve(null), 10000);
});
return entry ? performance.timeOrigin + entry.startTime : null;
