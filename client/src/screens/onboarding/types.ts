/** The identity made on the create or login screen, kept in memory until the PIN step is done. */
export type PendingIdentity = {
  seed: Uint8Array;
  pubkeyHex: string;
  mnemonic: string;
};

/** Every screen navigates by setting the location hash through this callback. */
export type Navigate = (route: string) => void;
