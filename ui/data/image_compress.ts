/**
 * Shrinking pictures in the page before they are sent: at most 2048 pixels on the longest side, opaque
 * pictures as JPEG, transparent PNGs kept PNG. Loaded on first use (it is only needed with a picture).
 */
import type { CompressedImage } from './adjuntos';

const LONGEST_SIDE = 2048;
const SMALL_ENOUGH_BYTES = 307_200;
const JPEG_QUALITY = 0.85;
const ALPHA_SAMPLES = 50_000;

/** The name without its last extension (else "imagen") plus the new one. */
export function renamed(name: string, extension: string): string {
  const dot = name.lastIndexOf('.');
  const base = dot > 0 ? name.slice(0, dot) : dot === 0 ? '' : name;
  return `${base || 'imagen'}${extension}`;
}

/** The drawn size: both sides scaled so that the longest is 2048, each rounded and at least 1. */
export function targetSize(
  width: number,
  height: number,
): { width: number; height: number; resize: boolean } {
  const longest = Math.max(width, height);
  if (longest <= LONGEST_SIDE) return { width, height, resize: false };
  const scale = LONGEST_SIDE / longest;
  return {
    width: Math.max(1, Math.round(width * scale)),
    height: Math.max(1, Math.round(height * scale)),
    resize: true,
  };
}

function canvasOf(width: number, height: number): HTMLCanvasElement | null {
  if (typeof document === 'undefined') return null;
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  return canvas.getContext('2d') ? canvas : null;
}

function drawn(image: ImageBitmap, width: number, height: number): HTMLCanvasElement | null {
  const canvas = canvasOf(width, height);
  const context = canvas?.getContext('2d');
  if (!canvas || !context) return null;
  context.drawImage(image, 0, 0, width, height);
  return canvas;
}

/** Looks at the alpha of every n-th pixel; anything unreadable counts as transparent. */
function hasTransparency(canvas: HTMLCanvasElement | null): boolean {
  if (!canvas) return true;
  try {
    const data = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data;
    const pixels = canvas.width * canvas.height;
    const step = Math.max(1, Math.floor(pixels / ALPHA_SAMPLES));
    for (let i = 0; i < pixels; i += step) if (data[i * 4 + 3]! < 255) return true;
    return false;
  } catch {
    return true;
  }
}

function encoded(canvas: HTMLCanvasElement, type: string, quality?: number): Promise<Blob | null> {
  return new Promise((resolve) => {
    try {
      canvas.toBlob((blob) => resolve(blob), type, quality);
    } catch {
      resolve(null);
    }
  });
}

export async function compressImageForUpload(file: File): Promise<CompressedImage> {
  const unchanged = (width = 0, height = 0): CompressedImage => ({ file, width, height });
  const type = file.type.toLowerCase();
  if (!type.startsWith('image/')) return unchanged();
  let image: ImageBitmap | null = null;
  try {
    image = await createImageBitmap(file);
    const { width: w, height: h } = image;
    if (!w || !h) return unchanged();
    const target = targetSize(w, h);
    if (!target.resize && file.size < SMALL_ENOUGH_BYTES) return unchanged(w, h);
    const canvas = drawn(image, target.width, target.height);
    if (!canvas) return unchanged(w, h);
    const made = (blob: Blob, extension: string): CompressedImage => ({
      file: new File([blob], renamed(file.name, extension), {
        type: blob.type,
        lastModified: file.lastModified,
      }),
      width: target.width,
      height: target.height,
    });

    if (type === 'image/png' && hasTransparency(target.resize ? drawn(image, w, h) : canvas)) {
      if (!target.resize) return unchanged(w, h);
      const png = await encoded(canvas, 'image/png');
      return png && png.size < file.size ? made(png, '.png') : unchanged(w, h);
    }
    const jpeg = await encoded(canvas, 'image/jpeg', JPEG_QUALITY);
    if (!jpeg || (!target.resize && jpeg.size >= file.size)) return unchanged(w, h);
    return made(jpeg, '.jpg');
  } catch (error) {
    console.warn('[compressImageForUpload] fallback al original:', error);
    return unchanged();
  } finally {
    image?.close();
  }
}
