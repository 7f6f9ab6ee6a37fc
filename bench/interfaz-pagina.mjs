// Scripts that run inside the page, the same text in the host (WebDriver) and in Chromium (CDP), so that
// both windows are measured by the same code. Each takes its arguments and a `listo` callback last.

// Resolves with the page clock (epoch ms) at the moment the selector first matches.
export const ALCANZAR = `
  const [sel, listo] = arguments;
  if (document.querySelector(sel)) return listo({ t: Date.now(), ya: true });
  const o = new MutationObserver(() => {
    if (document.querySelector(sel)) {
      o.disconnect();
      listo({ t: Date.now(), ya: false });
    }
  });
  o.observe(document, { childList: true, subtree: true });`;

export const ENTRAR = `
  const [correo, clave, listo] = arguments;
  const poner = (el, v) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, v);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  };
  poner(document.querySelector('input[type=email]'), correo);
  poner(document.querySelector('input[type=password]'), clave);
  document.querySelector('.login form').requestSubmit();
  listo(true);`;

// Clicks the conversation's entry and times until the row holding its last text is in the document, and
// until the frame after that.
export const ABRIR = `
  const [id, ultimo, listo] = arguments;
  const hay = () =>
    [...document.querySelectorAll('.conversation [id^="message-"]')].some((f) => f.textContent.includes(ultimo));
  const t0 = performance.now();
  document.querySelector('[data-hilo="' + id + '"]').click();
  let hecho = false;
  const fin = (t) => {
    const una = (pintado) => {
      if (hecho) return;
      hecho = true;
      listo({ presente: t === null ? null : t - t0, pintado });
    };
    requestAnimationFrame(() => una(performance.now() - t0));
    setTimeout(() => una(null), 3000); // a window that draws no frames meanwhile
  };
  setTimeout(() => fin(null), 25000);
  if (hay()) return fin(performance.now());
  const o = new MutationObserver(() => {
    if (hay()) {
      o.disconnect();
      fin(performance.now());
    }
  });
  o.observe(document.body, { childList: true, subtree: true, characterData: true });`;

// Presses the "older messages" button until there is none, so that the whole history is in the list;
// answers how many message rows the page then holds (the list draws only those near the visible part).
export const CARGAR_TODO = `
  const [listo] = arguments;
  const hasta = performance.now() + 20000; // within the driver's script time limit
  const paso = () => {
    const b = document.querySelector('.conversation .mas-antiguos');
    if (!b || performance.now() > hasta)
      return listo(document.querySelectorAll('.conversation [id^="message-"]').length);
    if (!b.disabled) b.click();
    setTimeout(paso, 100);
  };
  paso();`;

// Scrolls the element a fixed distance each frame from one end to the other and records the interval
// between frames, plus long tasks where the engine reports them.
export const DESPLAZAR = `
  const [sel, haciaArriba, pasoPx, listo] = arguments;
  const el = document.querySelector(sel);
  const largas = [];
  let obs = null;
  if (PerformanceObserver.supportedEntryTypes?.includes('longtask')) {
    obs = new PerformanceObserver((l) => l.getEntries().forEach((e) => largas.push(e.duration)));
    obs.observe({ type: 'longtask' });
  }
  const max = () => el.scrollHeight - el.clientHeight;
  el.scrollTop = haciaArriba ? max() : 0;
  const intervalos = [];
  let antes = null;
  let quietos = 0;
  let hecho = false;
  const terminar = () => {
    if (hecho) return;
    hecho = true;
    obs?.disconnect();
    listo({ intervalos, largas: obs ? largas : null, alto: el.scrollHeight, filas: el.children.length, llego: haciaArriba ? el.scrollTop <= 0 : el.scrollTop >= max() - 1 });
  };
  // Within the driver's script time limit even when frames come slowly.
  setTimeout(terminar, 15000);
  const cuadro = (t) => {
    if (hecho) return;
    if (antes !== null) intervalos.push(t - antes);
    antes = t;
    const previo = el.scrollTop;
    el.scrollTop = previo + (haciaArriba ? -pasoPx : pasoPx);
    const alFinal = haciaArriba ? el.scrollTop <= 0 : el.scrollTop >= max() - 1;
    quietos = el.scrollTop === previo ? quietos + 1 : 0;
    if ((alFinal && intervalos.length > 0) || quietos > 30 || intervalos.length > 1200) {
      requestAnimationFrame(terminar);
      return;
    }
    requestAnimationFrame(cuadro);
  };
  requestAnimationFrame(cuadro);`;

// Clicks the conversation's entry and times until its first task row (status and actions) is in the
// document; also from the moment the last tasks request of that opening finished arriving.
export const ABRIR_TAREAS = `
  const [id, listo] = arguments;
  const t0 = performance.now();
  const fin = (t) => {
    const tareas = performance
      .getEntriesByType('resource')
      .filter((e) => e.name.includes('/rest/v1/app_tasks') && e.startTime >= t0);
    const llegada = tareas.length ? Math.max(...tareas.map((e) => e.responseEnd)) : null;
    listo({
      presente: t === null ? null : t - t0,
      trasDatos: t === null || llegada === null ? null : t - llegada,
      filas: document.querySelectorAll('.conversation .task-actions').length,
    });
  };
  setTimeout(() => fin(null), 25000);
  document.querySelector('[data-hilo="' + id + '"]').click();
  const hay = () => document.querySelector('.conversation .task-actions');
  if (hay()) return fin(performance.now());
  const o = new MutationObserver(() => {
    if (hay()) {
      o.disconnect();
      fin(performance.now());
    }
  });
  o.observe(document.body, { childList: true, subtree: true });`;

// Scrolls the element back to its top (a virtualised list draws only the entries near the view).
export const ARRIBA = `
  const [sel, listo] = arguments;
  document.querySelector(sel).scrollTop = 0;
  requestAnimationFrame(() => requestAnimationFrame(() => listo(true)));`;
