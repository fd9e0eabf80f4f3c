export function MutedChatsScreen() {
  return <div class="muted-chats" />;
}
