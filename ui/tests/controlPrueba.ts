// The throwaway backend's control paths (fault rules, recorded pushes, back to the seed). They answer
// only to the service key, which the test runner exports beside the backend's address.
export function controlPrueba(method: string, path: string, body?: unknown): Promise<Response> {
  const backend = process.env.VQUIRA_BACKEND_URL ?? 'http://127.0.0.1:54321';
  const key = process.env.VQUIRA_SERVICE_KEY ?? '';
  const headers: Record<string, string> = { apikey: key, Authorization: `Bearer ${key}` };
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  return fetch(`${backend}/__test/${path}`, {
    method,
    headers,
    body: body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body),
  });
}

/** Runs `hacer` while a fault rule holds, and takes every rule away afterwards. */
export async function conFallo<T>(regla: Record<string, unknown>, hacer: () => Promise<T>): Promise<T> {
  const armada = await controlPrueba('POST', 'faults', { count: -1, ...regla });
  if (armada.status !== 201) throw new Error(`the fault rule was refused: ${armada.status}`);
  try {
    return await hacer();
  } finally {
    await controlPrueba('DELETE', 'faults');
  }
}
