// The host bridge, injected before any page script. Calls travel as one JSON text through the
// script message handler; raw bytes travel as a POST to a private path of the page's own scheme.
(() => {
  'use strict';
  if (window.__VQUIRA__) return;
  const manejador = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vquira;
  if (!manejador) return;
  const enviar = manejador.postMessage.bind(manejador);
  const llamadas = new Map();
  let siguiente = 1;

  function transformCallback(funcion, unaVez = false) {
    const id = siguiente++;
    llamadas.set(id, (mensaje) => {
      if (unaVez) llamadas.delete(id);
      if (typeof funcion === 'function') funcion(mensaje);
    });
    return id;
  }

  function unregisterCallback(id) {
    llamadas.delete(id);
  }

  // Ordered messages streamed by the host; the host numbers them and the page delivers in order.
  class Channel {
    constructor() {
      this.onmessage = () => {};
      this.siguienteIndice = 0;
      this.pendientes = new Map();
      this.id = transformCallback((m) => this.recibir(m));
    }
    recibir(m) {
      this.pendientes.set(m.index, m);
      while (this.pendientes.has(this.siguienteIndice)) {
        const actual = this.pendientes.get(this.siguienteIndice);
        this.pendientes.delete(this.siguienteIndice);
        this.siguienteIndice++;
        if (actual.end) {
          unregisterCallback(this.id);
          return;
        }
        this.onmessage(actual.message);
      }
    }
    toJSON() {
      return '__CHANNEL__:' + this.id;
    }
  }

  function desempacar(texto) {
    let r;
    try {
      r = JSON.parse(texto);
    } catch {
      throw 'respuesta no válida';
    }
    if (r && r.ok === true) return r.valor;
    throw r && 'valor' in r ? r.valor : 'respuesta no válida';
  }

  async function invoke(cmd, args = {}, options = {}) {
    void options;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      const respuesta = await fetch('/__vquira/invocar/' + encodeURIComponent(cmd), {
        method: 'POST',
        body: args,
        headers: { 'Content-Type': 'application/octet-stream' },
      });
      return desempacar(await respuesta.text());
    }
    return desempacar(await enviar(JSON.stringify({ cmd, args: args === undefined ? {} : args })));
  }

  function entregar(id, texto) {
    const funcion = llamadas.get(id);
    if (funcion) funcion(JSON.parse(texto));
  }

  // The web notification interface over the host's notification service: the permission is the
  // person's choice kept by the host, and `extra` comes back in the host's event for a click.
  let permisoAvisos = 'default';
  class Notification {
    static get permission() {
      return permisoAvisos;
    }
    static async requestPermission(alResponder) {
      let respuesta = 'denied';
      try {
        respuesta = await invoke('plugin:notification|request_permission');
      } catch {
        /* no answer is no permission */
      }
      permisoAvisos = respuesta;
      if (typeof alResponder === 'function') alResponder(respuesta);
      return respuesta;
    }
    constructor(title, options = {}) {
      this.title = String(title);
      this.body = options.body === undefined ? '' : String(options.body);
      this.extra = options.extra;
      this.id = null;
      const avisoPedido = { title: this.title, body: this.body };
      if (options.extra && typeof options.extra === 'object') avisoPedido.extra = options.extra;
      this.mostrado = invoke('plugin:notification|notify', { options: avisoPedido }).then(
        (id) => (this.id = id),
        () => null,
      );
    }
    close() {
      void this.mostrado.then((id) => id !== null && invoke('plugin:notification|cancel', { notifications: [id] }));
    }
  }
  Object.defineProperty(window, 'Notification', { value: Notification, writable: true, configurable: true });
  invoke('plugin:notification|permission_state').then(
    (estado) => {
      if (permisoAvisos === 'default' && typeof estado === 'string') permisoAvisos = estado;
    },
    () => {},
  );

  Object.defineProperty(window, '__VQUIRA__', {
    value: Object.freeze({ invoke, transformCallback, unregisterCallback, Channel, entregar }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
