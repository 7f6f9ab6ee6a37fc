import { AnimatePresence } from 'framer-motion';
import { useRef, useState, type CSSProperties } from 'react';
import { BotonMenu, type OpcionDeMenu } from '../components/BotonMenu';
import { Desplegable } from '../components/Desplegable';
import { Flotante } from '../components/Flotante';
import { Icono, NOMBRES_ICONO } from '../components/Iconos';
import { OpcionMenu } from '../components/OpcionMenu';
import { GaleriaLista } from './GaleriaLista';
import { Ventana } from '../components/Ventana';
import {
  aplicarTema,
  esOscuro,
  sobrePrincipal,
  TEMA_PREDETERMINADO,
  TEMAS,
  temaOpuesto,
  type Tema,
} from '../styles/temas';

type Dialogo = 'normal' | 'bloqueada' | 'paleta';

export function Galeria() {
  const [tema, setTema] = useState(
    () => document.documentElement.getAttribute('data-tema') ?? TEMA_PREDETERMINADO,
  );
  const [dialogo, setDialogo] = useState<Dialogo | null>(null);
  const [detalles, setDetalles] = useState(false);
  const [elegido, setElegido] = useState('');
  const [segmento, setSegmento] = useState('todos');
  const anclaDetalles = useRef<HTMLButtonElement | null>(null);

  const cambiarTema = (id: string) => {
    aplicarTema(id, document, null);
    setTema(id);
  };
  const anotar = (texto: string) => () => setElegido(texto);
  const opciones: (OpcionDeMenu | false)[] = [
    { texto: 'Responder', icono: <Icono nombre="responder" />, accion: anotar('Responder') },
    { texto: 'Reenviar', icono: <Icono nombre="reenviar" />, accion: anotar('Reenviar') },
    false,
    { texto: 'Copiar', icono: <Icono nombre="copiar" />, accion: anotar('Copiar') },
    { texto: 'Fijar', icono: <Icono nombre="fijar" />, accion: anotar('Fijar') },
    {
      texto: 'Borrar',
      icono: <Icono nombre="borrar" />,
      accion: anotar('Borrar'),
      peligro: true,
      separar: true,
    },
  ];

  return (
    <main className="galeria">
      <header className="galeria__barra">
        <h1>Galería de estilos</h1>
        <Desplegable
          aria-label="Tema de la página"
          className="vq-desplegable--media"
          value={tema}
          onChange={(e) => cambiarTema(e.target.value)}
        >
          {TEMAS.map((t) => (
            <option key={t.id} value={t.id}>
              {t.id}
            </option>
          ))}
        </Desplegable>
        <button type="button" className="vq-boton" onClick={() => cambiarTema(temaOpuesto(tema))}>
          <Icono nombre={esOscuro(tema) ? 'modoClaro' : 'modoOscuro'} />
          {esOscuro(tema) ? 'Modo claro' : 'Modo oscuro'}
        </button>
        <span className="vq-ayuda">
          data-tema={tema} · data-sobre-principal=
          {document.documentElement.getAttribute('data-sobre-principal')}
        </span>
      </header>

      <section className="galeria__caja" aria-label="Primitivas">
        <h2>Capas y foco</h2>
        <div className="galeria__fila">
          <button type="button" className="vq-boton" id="abrir-dialogo" onClick={() => setDialogo('normal')}>
            Abrir diálogo
          </button>
          <button type="button" className="vq-boton" onClick={() => setDialogo('bloqueada')}>
            Diálogo bloqueado
          </button>
          <button type="button" className="vq-boton" onClick={() => setDialogo('paleta')}>
            Paleta arriba
          </button>
          <BotonMenu etiqueta="Acciones del mensaje" opciones={opciones} alinear="inicio" />
          <button
            ref={anclaDetalles}
            type="button"
            className="vq-boton"
            aria-expanded={detalles}
            onClick={() => setDetalles((d) => !d)}
          >
            Detalles
          </button>
          <output className="vq-chip" id="elegido">
            {elegido || 'nada elegido'}
          </output>
        </div>
      </section>

      <section className="galeria__caja" aria-label="Controles">
        <h2>Botones, campos y bandas</h2>
        <div className="galeria__fila">
          <button type="button" className="vq-boton vq-boton--primario">
            <Icono nombre="enviar" />
            Principal
          </button>
          <button type="button" className="vq-boton">
            Normal
          </button>
          <button type="button" className="vq-boton vq-boton--fantasma">
            Fantasma
          </button>
          <button type="button" className="vq-boton vq-boton--texto">
            Texto
          </button>
          <button type="button" className="vq-boton vq-boton--peligro">
            Peligro
          </button>
          <button type="button" className="vq-boton vq-boton--texto-peligro">
            <Icono nombre="salir" />
            Salir del grupo
          </button>
          <button type="button" className="vq-boton vq-boton--fantasma vq-boton--chico">
            Chico
          </button>
          <button type="button" className="vq-boton" disabled>
            Desactivado
          </button>
          <span className="vq-girando" aria-hidden="true" />
          <span className="vq-girando vq-girando--chico" aria-hidden="true" />
          <span className="badge">12</span>
        </div>
        <div className="galeria__fila" style={{ marginTop: 12 }}>
          <label className="vq-campo">
            Nombre
            <input placeholder="Equipo de ventas" />
          </label>
          <label className="vq-campo">
            Correo
            <input type="email" aria-invalid="true" defaultValue="sin-arroba" />
            <span className="vq-campo__error">Escribe un correo válido.</span>
          </label>
          <Desplegable aria-label="Modo" defaultValue="todo">
            <option value="todo">Todo</option>
            <option value="plan">Planificado</option>
          </Desplegable>
          <Desplegable aria-label="Modo chico" chica defaultValue="plan">
            <option value="todo">Todo</option>
            <option value="plan">Planificado</option>
          </Desplegable>
          <label className="vq-check">
            <input type="checkbox" defaultChecked /> Por correo
          </label>
          <div className="vq-segmentos" role="group" aria-label="Filtro">
            {['todos', 'mensajes', 'tareas'].map((s) => (
              <button
                key={s}
                type="button"
                className={s === segmento ? 'current' : undefined}
                aria-pressed={s === segmento}
                onClick={() => setSegmento(s)}
              >
                {s}
              </button>
            ))}
          </div>
        </div>
        <div className="galeria__fila" style={{ marginTop: 12 }}>
          <div className="vq-banda vq-banda--error" role="alert">
            <Icono nombre="alerta" /> No se pudo enviar. El texto se guardó; inténtalo de nuevo.
          </div>
          <div className="vq-banda vq-banda--aviso">
            <Icono nombre="sinRed" /> Sin conexión
          </div>
          <div className="vq-banda vq-banda--bien">
            <Icono nombre="elegido" /> Guardado
          </div>
          <div className="vq-banda">
            <Icono nombre="actualizar" /> Hay una versión nueva
          </div>
        </div>
      </section>

      <GaleriaLista />

      <section className="galeria__caja" aria-label="Iconos">
        <h2>Iconos</h2>
        <div className="galeria__iconos">
          {NOMBRES_ICONO.map((n) => (
            <div key={n} className="galeria__icono">
              <Icono nombre={n} />
              {n}
            </div>
          ))}
        </div>
      </section>

      <section aria-label="Temas">
        <h2>Temas</h2>
        <div className="galeria__temas">
          {TEMAS.map((t) => (
            <MuestraTema key={t.id} tema={t} />
          ))}
        </div>
      </section>

      <div className="galeria__abajo">
        <BotonMenu etiqueta="Menú de abajo" opciones={opciones} />
      </div>

      <AnimatePresence>
        {dialogo ? (
          <Ventana
            key={dialogo}
            titulo={dialogo === 'paleta' ? 'Buscar mensajes' : 'Editar grupo'}
            subtitulo={
              dialogo === 'bloqueada' ? 'Guardando… no se puede cerrar' : 'Cambia el nombre y la descripción'
            }
            etiquetaCerrar="Cancelar"
            alCerrar={() => setDialogo(null)}
            bloqueada={dialogo === 'bloqueada'}
            arriba={dialogo === 'paleta'}
            className={dialogo === 'paleta' ? 'vq-ventana--paleta' : ''}
            ancho={dialogo === 'paleta' ? 'grande' : 'media'}
            alEnviar={() => setDialogo(null)}
            data-paridad="galeria|Diálogo"
            pie={
              <>
                <button type="button" className="vq-boton vq-boton--texto-peligro vq-separa">
                  <Icono nombre="salir" /> Salir
                </button>
                <button type="button" className="vq-boton" onClick={() => setDialogo(null)}>
                  Cancelar
                </button>
                <button type="submit" className="vq-boton vq-boton--primario" data-principal>
                  Guardar
                </button>
              </>
            }
          >
            <label className="vq-campo">
              Nombre
              <input name="nombre" defaultValue="Ventas" />
            </label>
            <label className="vq-campo">
              Descripción
              <textarea className="vq-entrada" rows={2} />
            </label>
            <div className="galeria__fila">
              <BotonMenu etiqueta="Más opciones" opciones={opciones} className="vq-boton-icono" />
              {dialogo === 'bloqueada' ? (
                <button type="button" className="vq-boton" onClick={() => setDialogo(null)}>
                  Terminar
                </button>
              ) : null}
            </div>
          </Ventana>
        ) : null}
      </AnimatePresence>

      <AnimatePresence>
        {detalles ? (
          <Flotante ancla={anclaDetalles} alCerrar={() => setDetalles(false)} etiqueta="Detalles">
            <div style={{ display: 'flex', flexDirection: 'column', gap: 8, padding: 8 }}>
              <label className="vq-campo">
                Nota
                <input placeholder="Escribe una nota" />
              </label>
              <button
                type="button"
                className="vq-boton vq-boton--primario"
                onClick={() => setDetalles(false)}
              >
                Listo
              </button>
            </div>
          </Flotante>
        ) : null}
      </AnimatePresence>
    </main>
  );
}

function MuestraTema({ tema }: { tema: Tema }) {
  const punto = { '--muestra-punto': `var(--muestra-tema-${tema.id})` } as CSSProperties;
  return (
    <section
      className="muestra"
      data-tema={tema.id}
      data-sobre-principal={sobrePrincipal(tema.principal)}
      aria-label={tema.id}
    >
      <div className="muestra__barra">
        <span className="muestra__punto" style={punto} />
        {tema.id}
      </div>
      <div className="muestra__cuerpo">
        <nav className="rail" aria-label={`Riel ${tema.id}`}>
          <button type="button" className="is-activo" tabIndex={-1}>
            <Icono nombre="chats" />
          </button>
          <button type="button" tabIndex={-1}>
            <Icono nombre="tarea" />
          </button>
          <button type="button" tabIndex={-1}>
            <Icono nombre="ajustes" />
          </button>
        </nav>
        <div className="muestra__chat messages">
          <div className="fila">
            <div className="bubble">¿Revisamos la tarea hoy?</div>
          </div>
          <div className="fila fila--mia">
            <div className="bubble mine">Sí, a las cuatro</div>
          </div>
          <div className="fila">
            <div className="bubble">
              Perfecto <span className="badge">3</span>
            </div>
          </div>
        </div>
      </div>
      <div className="muestra__pie">
        <div className="galeria__fila">
          <button type="button" className="vq-boton vq-boton--primario" tabIndex={-1}>
            Guardar
          </button>
          <button type="button" className="vq-boton" tabIndex={-1}>
            Cancelar
          </button>
          <button type="button" className="vq-boton vq-boton--texto" tabIndex={-1}>
            Texto
          </button>
        </div>
        <div className="vq-banda vq-banda--error">
          <Icono nombre="alerta" /> No se pudo guardar
        </div>
        <div className="vq-flotante" role="presentation">
          <OpcionMenu role="presentation" tabIndex={-1} icono={<Icono nombre="copiar" />}>
            Copiar
          </OpcionMenu>
          <OpcionMenu role="presentation" tabIndex={-1} peligro icono={<Icono nombre="borrar" />}>
            Borrar
          </OpcionMenu>
        </div>
        <div className="muestra__textos">
          <span>Texto</span>
          <span style={{ color: 'var(--color-text-secondary)' }}>secundario</span>
          <span style={{ color: 'var(--color-text-muted)' }}>apagado</span>
          <span style={{ color: 'var(--color-primary-text)' }}>enlace</span>
        </div>
      </div>
    </section>
  );
}
