export interface ChatScreenProps {
  peer: string;
}

export function ChatScreen({ peer }: Readonly<ChatScreenProps>) {
  return <div class="chat-screen" data-peer={peer} />;
}
