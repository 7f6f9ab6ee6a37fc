// Signs a long-lived API key (an HS256 JWT carrying only a role) with the backend's secret.
// Usage: node backend-sign-key.mjs SECRET_FILE ROLE
import { createHmac } from 'node:crypto';
import { readFileSync } from 'node:fs';

const [secretFile, role] = process.argv.slice(2);
if (!secretFile || !role) {
  console.error('usage: backend-sign-key.mjs SECRET_FILE ROLE');
  process.exit(2);
}
const secret = readFileSync(secretFile, 'utf8').replace(/\r?\n$/, '');
const now = Math.floor(Date.now() / 1000);
const b64 = (value) => Buffer.from(JSON.stringify(value)).toString('base64url');
const body = `${b64({ alg: 'HS256', typ: 'JWT' })}.${b64({ role, iss: 'velmo-local', iat: now, exp: now + 10 * 365 * 86400 })}`;
const signature = createHmac('sha256', secret).update(body).digest('base64url');
process.stdout.write(`${body}.${signature}\n`);
