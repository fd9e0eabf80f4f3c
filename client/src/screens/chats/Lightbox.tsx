import type { MessageImage } from '../../lib/message';
import { IconClose } from '../shared/icons';
import { S } from './strings';

export interface LightboxProps {
  image: MessageImage;
  onClose: () => void;
}

export function Lightbox({ image, onClose }: Readonly<LightboxProps>) {
  return (
    <div class="cs-lightbox" onClick={onClose} role="dialog">
      <img
        class="cs-lightbox-img"
        src={`data:${image.mime};base64,${image.data_b64}`}
        alt=""
        onClick={(e) => e.stopPropagation()}
      />
      <button type="button" class="lin-icon-btn cs-lightbox-close" aria-label={S.close} title={S.close} onClick={onClose}>
        <IconClose />
      </button>
    </div>
  );
}
