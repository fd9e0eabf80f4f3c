export interface NewChatScreenProps {
  username?: string;
  pubkey?: string;
}

export function NewChatScreen({ username, pubkey }: Readonly<NewChatScreenProps>) {
  return <div class="new-chat" data-username={username ?? ''} data-pubkey={pubkey ?? ''} />;
}
