import { avatarHue, GROUP_GRADIENT, personGradient, personLetter } from './avatar';

export interface AvatarProps {
  size: number;
  pubkey?: string | null;
  username?: string | null;
  /** Overrides the letter derived from username and key. */
  letter?: string;
  group?: boolean;
}

/** The round avatar: a gradient from the public key with the name's first letter, or the group tile. */
export function Avatar({ size, pubkey, username, letter, group }: Readonly<AvatarProps>) {
  const style = {
    width: `${size}px`,
    height: `${size}px`,
    minWidth: `${size}px`,
    borderRadius: '50%',
    display: 'flex',
    alignItems: 'center',
    justifyContent: 'center',
    color: '#fff',
    fontWeight: 700,
    userSelect: 'none' as const,
    background: group ? GROUP_GRADIENT : personGradient(avatarHue(pubkey)),
    fontSize: `${Math.round(size * (group ? 0.5 : 0.42))}px`,
  };
  return (
    <div class="sh-avatar" style={style} aria-hidden="true">
      {group ? '👥' : (letter ?? personLetter(username, pubkey))}
    </div>
  );
}
