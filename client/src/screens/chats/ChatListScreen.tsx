export function ChatListScreen() {
  return <div class="chats-list">Чати</div>;
}
