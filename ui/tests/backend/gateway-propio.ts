// A gateway of a test's own on the suite's database (the suite's runs with the options under test
// elsewhere): started on a free port, with the options a test adds.
import { spawn, type ChildProcess } from 'node:child_process';
import net from 'node:net';

export interface GatewayPropio {
  proc: ChildProcess;
  port: number;
  base: string;
  exited: Promise<number>;
}

function freePort(): Promise<number> {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address() as net.AddressInfo;
      s.close(() => resolve(port));
    });
  });
}

export async function gatewayPropio(storage: string, extra: string[] = []): Promise<GatewayPropio> {
  const port = await freePort();
  const proc = spawn(
    process.env.VQUIRA_GATEWAY_BIN ?? '',
    [
      '--port',
      String(port),
      '--db',
      process.env.VQUIRA_GATEWAY_DB_URL ?? '',
      '--jwt-secret-file',
      process.env.VQUIRA_JWT_SECRET_FILE ?? '',
      '--storage',
      storage,
      ...extra,
    ],
    { stdio: 'ignore' },
  );
  const exited = new Promise<number>((resolve) => proc.on('exit', (code) => resolve(code ?? -1)));
  return { proc, port, base: `http://127.0.0.1:${port}`, exited };
}

/** Waits until the gateway's /health answers (15 s at most). */
export async function answering(g: Pick<GatewayPropio, 'base'>): Promise<void> {
  for (let i = 0; i < 150; i++) {
    const up = await fetch(`${g.base}/health`).then(
      (r) => r.ok,
      () => false,
    );
    if (up) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('the gateway did not answer');
}
