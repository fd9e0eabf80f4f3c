// The start-up splash, and the error splash when the log-in failed.

export function LogoTile({ letter = 'S' }: Readonly<{ letter?: string }>) {
  return (
    <div class="logo-tile" aria-hidden="true">
      {letter}
    </div>
  );
}

export function Splash() {
  return (
    <div class="splash dotted-bg" data-screen="splash">
      <LogoTile />
      <div class="splash-name">Sivra</div>
      <div class="spinner" role="progressbar" aria-label="Sivra" />
    </div>
  );
}

export function ErrorSplash({ message, onRetry }: Readonly<{ message: string; onRetry: () => void }>) {
  return (
    <div class="splash dotted-bg" data-screen="error-splash">
      <LogoTile />
      <div class="splash-name">sivra</div>
      <div class="splash-error">{message}</div>
      <div style={{ width: '240px' }}>
        <button type="button" class="lin-btn lin-btn-dark" onClick={onRetry}>
          Спробувати ще
        </button>
      </div>
    </div>
  );
}
