// The messaging operations the chat screens call, gathered in one place.
export { sendText, sendImage, sendVoice, sendReaction, deleteForEveryone, sendReadReceipts } from '../../lib/outbound';
export { maybeShareSealedToken } from '../../lib/sealedTokens';
export { VoiceRecorder, voiceRecordingSupported } from '../../lib/media';
