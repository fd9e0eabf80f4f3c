/** The round × at the top right of the onboarding screens that can be left. */
export function CloseButton({ onClose }: Readonly<{ onClose: () => void }>) {
  return (
    <button type="button" class="lin-close" aria-label="Закрити" onClick={onClose}>
      ×
    </button>
  );
}
