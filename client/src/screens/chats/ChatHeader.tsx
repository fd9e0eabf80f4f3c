import { Avatar } from '../shared/Avatar';
import { IconBack, IconDots } from '../shared/icons';
import { firstLetter } from '../shared/avatar';
import { S } from './strings';

export interface ChatHeaderProps {
  title: string;
  subtitle: string | null;
  burner: boolean;
  pubkey: string;
  letter: string;
  muted: boolean;
  onBack: () => void;
  onTitle?: () => void;
  onMenu?: () => void;
}

export function ChatHeader(props: Readonly<ChatHeaderProps>) {
  const { title, subtitle, burner, pubkey, letter, muted, onBack, onTitle, onMenu } = props;
  const who = (
    <>
      {burner ? (
        <div class="cs-burner-avatar" aria-hidden="true">
          🔥
        </div>
      ) : (
        <Avatar size={34} pubkey={pubkey} letter={firstLetter(letter)} />
      )}
      <div class="cs-header-text">
        <div class="cs-header-title">
          <span class="cs-header-name">{title}</span>
          {muted && (
            <span class="cs-header-muted" title={S.muted}>
              🔕
            </span>
          )}
        </div>
        {subtitle && <div class="cs-header-sub">{subtitle}</div>}
      </div>
    </>
  );
  return (
    <header class="dt-chat-header">
      <button type="button" class="lin-icon-btn dt-back" aria-label="Назад" title="Назад" onClick={onBack}>
        <IconBack />
      </button>
      {onTitle ? (
        <button type="button" class="cs-header-who cs-header-link" title={S.openProfile} onClick={onTitle}>
          {who}
        </button>
      ) : (
        <div class="cs-header-who">{who}</div>
      )}
      {onMenu && (
        <button type="button" class="lin-icon-btn" title={S.actions} aria-label={S.actions} onClick={onMenu}>
          <IconDots />
        </button>
      )}
    </header>
  );
}
