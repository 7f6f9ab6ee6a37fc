import { MotionGlobalConfig } from 'framer-motion';
import { afterAll, beforeAll } from 'vitest';

// jsdom computes no layout, so every element would count as invisible. This fixture gives each
// connected element one box unless it, or an ancestor, is hidden with `hidden` or `display: none`.
export function simularDisposicion(): () => void {
  const original = Element.prototype.getClientRects;
  Element.prototype.getClientRects = function (this: Element) {
    const visible = this.isConnected;
    for (let el: Element | null = visible ? this : null; el; el = el.parentElement) {
      if (el.hasAttribute('hidden') || (el as HTMLElement).style?.display === 'none') {
        return [] as unknown as DOMRectList;
      }
    }
    return (visible ? [new DOMRect(0, 0, 10, 10)] : []) as unknown as DOMRectList;
  };
  return () => {
    Element.prototype.getClientRects = original;
  };
}

/**
 * The usual screen for component tests: boxes for connected elements and no animations (exit
 * animations would keep closed dialogs in the document), for the whole file.
 */
export function pantallaDePrueba(): void {
  let restaurar: () => void = () => {};
  beforeAll(() => {
    restaurar = simularDisposicion();
    MotionGlobalConfig.skipAnimations = true;
  });
  afterAll(() => {
    restaurar();
    MotionGlobalConfig.skipAnimations = false;
  });
}
