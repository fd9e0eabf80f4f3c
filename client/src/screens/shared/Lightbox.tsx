import type { MessageImage } from '../../lib/message';
import { IconClose } from './icons';
import './media.css';

export interface LightboxProps {
  image: MessageImage;
  onClose: () => void;
}

export function Lightbox({ image, onClose }: Readonly<LightboxProps>) {
  return (
    <div class="sh-lightbox" onClick={onClose} role="dialog">
      <img
        class="sh-lightbox-img"
        src={`data:${image.mime};base64,${image.data_b64}`}
        alt=""
        onClick={(e) => e.stopPropagation()}
      />
      <button type="button" class="lin-icon-btn sh-lightbox-close" aria-label="Закрити" title="Закрити" onClick={onClose}>
        <IconClose />
      </button>
    </div>
  );
}
