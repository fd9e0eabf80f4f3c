// Test page: one messaging actor on `window.sivraActor`, using the page's own
// storage and WebSocket.
import { createActor } from './messagingActor';

(window as unknown as { sivraActor: unknown }).sivraActor = createActor();
