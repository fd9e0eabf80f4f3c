import type { Navigate } from './types';

export function WelcomeScreen({ navigate }: Readonly<{ navigate: Navigate }>) {
  return (
    <div class="ob-welcome dotted-bg" data-screen="welcome">
      <div class="logo-tile" aria-hidden="true">
        S
      </div>
      <div class="ob-welcome-pre">Ласкаво просимо в</div>
      <div class="ob-welcome-name">Sivra</div>
      <p class="ob-welcome-line">Месенджер який нічого про вас не знає. Без телефону, без email, без слідів.</p>
      <div class="ob-welcome-buttons">
        <button type="button" class="lin-btn lin-btn-light" onClick={() => navigate('create')}>
          Створити акаунт
        </button>
        <button type="button" class="lin-btn lin-btn-dark" onClick={() => navigate('login')}>
          У мене вже є акаунт
        </button>
      </div>
      <div class="ob-version">Sivra · v0.4.1 · beta</div>
    </div>
  );
}
