// Test page: the media helpers on `window.sivraMedia`.
import { blobToBase64, compressImage, formatDuration, VoiceRecorder, voiceRecordingSupported } from '../../src/lib/media';

(window as unknown as { sivraMedia: unknown }).sivraMedia = {
  blobToBase64,
  compressImage,
  formatDuration,
  VoiceRecorder,
  voiceRecordingSupported,
};
