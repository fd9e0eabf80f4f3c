export function App() {
  return <div class="splash">Sivra</div>;
}
