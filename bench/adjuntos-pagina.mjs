// In-page scripts of the attachment benchmark, the same text in the host (WebDriver) and in Chromium.
// Each takes its arguments and a `listo` callback last.

// The same bytes in the page and in node: a cheap generator, so that the upload compares one file.
export const BYTE = (i) => ((i * 2654435761) >>> 13) & 255;

// Builds an image in the page (a gradient with noise, so that it compresses like a photograph), then
// shrinks it `rondas` times with the interface's canvas algorithm: longest side at most 2048, PNG
// transparency test on every n-th pixel, JPEG at 0.85. Answers the milliseconds of each shrink.
export const ENCOGER = `
  const [tipo, ancho, alto, rondas, listo] = arguments;
  (async () => {
    const c = document.createElement('canvas');
    c.width = ancho;
    c.height = alto;
    const g = c.getContext('2d');
    const d = g.createImageData(ancho, alto);
    let s = 12345;
    for (let i = 0; i < d.data.length; i += 4) {
      s = (s * 1103515245 + 12345) >>> 0;
      const p = i / 4, x = p % ancho, y = (p / ancho) | 0;
      d.data[i] = (x * 255 / ancho + (s & 31)) & 255;
      d.data[i + 1] = (y * 255 / alto + ((s >>> 5) & 31)) & 255;
      d.data[i + 2] = ((x + y) & 255) ^ ((s >>> 10) & 15);
      d.data[i + 3] = 255;
    }
    g.putImageData(d, 0, 0);
    const mime = tipo === 'png' ? 'image/png' : 'image/jpeg';
    const blob = await new Promise((r) => c.toBlob(r, mime, 0.92));
    const archivo = new File([blob], 'entrada.' + tipo, { type: mime });

    const decodificar = (f) =>
      new Promise((ok, mal) => {
        const url = URL.createObjectURL(f);
        const img = new Image();
        img.onload = () => { URL.revokeObjectURL(url); ok(img); };
        img.onerror = () => { URL.revokeObjectURL(url); mal(new Error('decode')); };
        img.src = url;
      });
    const transparente = (lienzo) => {
      const px = lienzo.getContext('2d').getImageData(0, 0, lienzo.width, lienzo.height).data;
      const n = Math.max(1, Math.floor(px.length / 4 / 50000));
      for (let i = 3; i < px.length; i += 4 * n) if (px[i] < 255) return true;
      return false;
    };
    async function encoger(f) {
      const img = await decodificar(f);
      const w = img.naturalWidth, h = img.naturalHeight, L = Math.max(w, h);
      const reducir = L > 2048;
      if (!reducir && f.size < 307200) return f;
      const k = reducir ? 2048 / L : 1;
      const tw = Math.max(1, Math.round(w * k)), th = Math.max(1, Math.round(h * k));
      const lienzo = document.createElement('canvas');
      lienzo.width = tw;
      lienzo.height = th;
      lienzo.getContext('2d').drawImage(img, 0, 0, tw, th);
      if (f.type === 'image/png') {
        let prueba = lienzo;
        if (reducir) {
          prueba = document.createElement('canvas');
          prueba.width = w;
          prueba.height = h;
          prueba.getContext('2d').drawImage(img, 0, 0);
        }
        if (transparente(prueba)) return f;
      }
      const jpg = await new Promise((r) => lienzo.toBlob(r, 'image/jpeg', 0.85));
      return jpg && (reducir || jpg.size < f.size) ? jpg : f;
    }

    const ms = [];
    let salida = 0;
    for (let i = 0; i < rondas; i++) {
      const t0 = performance.now();
      const r = await encoger(archivo);
      ms.push(performance.now() - t0);
      salida = r.size;
    }
    listo({ ms, entrada: archivo.size, salida });
  })().catch((e) => listo({ error: String(e) }));`;

// Uploads `bytes` bytes (BYTE above) as one PDF through the platform's upload route, the way the
// interface does (fetch with a form), `rondas` times; answers the milliseconds of each.
export const SUBIR = `
  const [base, mensaje, token, anon, empresa, bytes, rondas, listo] = arguments;
  (async () => {
    const BYTE = ${BYTE.toString()};
    const datos = new Uint8Array(bytes);
    for (let i = 0; i < bytes; i++) datos[i] = BYTE(i);
    const ms = [];
    for (let i = 0; i < rondas; i++) {
      const form = new FormData();
      form.append('file', new File([datos], 'grande.pdf', { type: 'application/pdf' }));
      form.append('upload_id', mensaje);
      const t0 = performance.now();
      const r = await fetch(base + '/platform/storage/families/chat_message/' + mensaje + '/upload', {
        method: 'POST',
        headers: { Authorization: 'Bearer ' + token, apikey: anon, 'x-velmo-institution-id': empresa },
        body: form,
      });
      await r.text();
      if (!r.ok) throw new Error('upload ' + r.status);
      ms.push(performance.now() - t0);
    }
    listo({ ms });
  })().catch((e) => listo({ error: String(e) }));`;
