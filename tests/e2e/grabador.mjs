// The interface's WAV recorder as a script for a page: its TypeScript source turned into an expression
// whose value holds the module's exports, for the window tests and the recording benchmark.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const TOP = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const FUENTE_GRABADOR = path.join(TOP, 'ui/device/grabadorWav.ts');

export function codigoGrabador() {
  const ts = createRequire(path.join(TOP, 'ui/package.json'))('typescript');
  const { outputText } = ts.transpileModule(readFileSync(FUENTE_GRABADOR, 'utf8'), {
    compilerOptions: { module: ts.ModuleKind.CommonJS, target: ts.ScriptTarget.ES2022 },
  });
  return `(() => { const exports = {}; ${outputText}\nreturn exports; })()`;
}
