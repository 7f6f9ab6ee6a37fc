/**
 * Build-time settings of the interface. The defaults point at the local backend that `make run`
 * starts; a release build sets the real project, key and platform addresses.
 */
const env = import.meta.env;

function setting(value: string | undefined, fallback: string): string {
  return value && value.length > 0 ? value.replace(/\/+$/, '') : fallback;
}

export const BACKEND_URL = setting(env.VITE_VQUIRA_BACKEND_URL, 'http://127.0.0.1:54321');
/** The project's public client key (not a user credential). */
export const PUBLISHABLE_KEY = setting(
  env.VITE_VQUIRA_PUBLISHABLE_KEY,
  'sb_publishable_VelmoQuiraLocalDevelopmentKey01',
);
export const PLATFORM_BASE = setting(env.VITE_VQUIRA_PLATFORM_URL, 'http://127.0.0.1:54321/platform');
export const ASSISTANT_BASE = setting(env.VITE_VQUIRA_ASSISTANT_URL, 'http://127.0.0.1:54321/assistant');
/** Senders of bridged WhatsApp messages are name-based ids in this namespace; it must equal the bridge's. */
export const WHATSAPP_BRIDGE_NAMESPACE = setting(
  env.VITE_VQUIRA_BRIDGE_NAMESPACE,
  'c3a0e2d4-7b1f-4f6e-9a52-2d8e5b7c1f00',
);
export const APP_VERSION = '0.1.0';
