/* global process, console, document, Buffer, URL */
// Draws the message area's background tile (faint doodles on transparency, so the theme's colour shows
// through) with the browser's canvas and writes it as WebP next to this file. Run it again only to
// change the picture: node styles/recursos/generar-fondo-chat.mjs
import { writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const LADO = 360;

function dibujar(lado) {
  const lienzo = document.createElement('canvas');
  lienzo.width = lado;
  lienzo.height = lado;
  const g = lienzo.getContext('2d');
  g.strokeStyle = 'rgba(30, 41, 59, 0.085)';
  g.lineWidth = 1.6;
  g.lineCap = 'round';
  g.lineJoin = 'round';
  let semilla = 7;
  const azar = () => (semilla = (semilla * 16807) % 2147483647) / 2147483647;
  const figuras = [
    () => {
      // speech bubble
      g.beginPath();
      g.roundRect(-10, -8, 20, 14, 5);
      g.moveTo(-4, 6);
      g.lineTo(-7, 11);
      g.lineTo(1, 6);
      g.stroke();
    },
    () => {
      g.beginPath();
      g.arc(0, 0, 6, 0, Math.PI * 2);
      g.stroke();
    },
    () => {
      // four-point star
      g.beginPath();
      for (let i = 0; i < 8; i++) {
        const r = i % 2 ? 3 : 9;
        const a = (i * Math.PI) / 4;
        g.lineTo(Math.cos(a) * r, Math.sin(a) * r);
      }
      g.closePath();
      g.stroke();
    },
    () => {
      // squiggle
      g.beginPath();
      g.moveTo(-10, 0);
      g.bezierCurveTo(-5, -8, 0, 8, 5, 0);
      g.bezierCurveTo(7, -4, 9, -4, 11, 0);
      g.stroke();
    },
    () => {
      // check mark in a square
      g.beginPath();
      g.roundRect(-8, -8, 16, 16, 4);
      g.moveTo(-4, 0);
      g.lineTo(-1, 3);
      g.lineTo(4, -3);
      g.stroke();
    },
    () => {
      // paper plane
      g.beginPath();
      g.moveTo(-9, 0);
      g.lineTo(9, -7);
      g.lineTo(3, 8);
      g.lineTo(0, 2);
      g.closePath();
      g.stroke();
    },
  ];
  const paso = lado / 6;
  for (let fila = 0; fila < 6; fila++) {
    for (let col = 0; col < 6; col++) {
      const x = col * paso + paso / 2 + (azar() - 0.5) * paso * 0.45 + (fila % 2 ? paso / 4 : 0);
      const y = fila * paso + paso / 2 + (azar() - 0.5) * paso * 0.45;
      const giro = (azar() - 0.5) * 1.2;
      const figura = figuras[Math.floor(azar() * figuras.length)];
      // Drawn again one tile away on each side so shapes cut at an edge continue on the other.
      for (const dx of [-lado, 0, lado]) {
        for (const dy of [-lado, 0, lado]) {
          g.save();
          g.translate((x % lado) + dx, y + dy);
          g.rotate(giro);
          figura();
          g.restore();
        }
      }
    }
  }
  return lienzo.toDataURL('image/webp', 0.82);
}

const navegador = await chromium.launch({
  executablePath: process.env.VQUIRA_CHROMIUM ?? '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu'],
});
try {
  const pagina = await navegador.newPage();
  const datos = await pagina.evaluate(dibujar, LADO);
  const bytes = Buffer.from(datos.slice(datos.indexOf(',') + 1), 'base64');
  if (bytes.subarray(8, 12).toString('ascii') !== 'WEBP') throw new Error('the browser did not encode WebP');
  const destino = fileURLToPath(new URL('./fondo-chat.webp', import.meta.url));
  writeFileSync(destino, bytes);
  console.log(`${destino}: ${bytes.length} bytes`);
} finally {
  await navegador.close();
}
