// Requests go out through Node's fetch, which sends only its own form and file classes as multipart
// bodies (jsdom's are not to it): a file's tests make their forms and files with those, as a page's
// are its browser's.
import { File as NodeFile } from 'node:buffer';
import { afterAll, beforeAll, vi } from 'vitest';

export function usarFormulariosDeNode(): void {
  beforeAll(async () => {
    const NodeFormData = (await new Response(new URLSearchParams('a=1')).formData()).constructor;
    vi.stubGlobal('FormData', NodeFormData);
    vi.stubGlobal('File', NodeFile);
  });
  afterAll(() => vi.unstubAllGlobals());
}
