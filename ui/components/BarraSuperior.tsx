/** The bar across the top of the window: drag region, themes, light/dark switch, language, settings. */
import { AnimatePresence } from 'framer-motion';
import { useRef, useState, type MouseEvent } from 'react';
import { enHost, invocar } from '../device/puente';
import { IDIOMAS, nombreTema, textoPlano, type Idioma, type Traductores } from '../i18n';
import { esOscuro, temaOpuesto, TEMAS } from '../styles/temas';
import { Bandera } from './Bandera';
import { Flotante } from './Flotante';
import { Icono } from './Iconos';
import { OpcionMenu } from './OpcionMenu';

export interface PropsBarraSuperior {
  t: Traductores;
  idioma: Idioma;
  alCambiarIdioma: (idioma: Idioma) => void;
  tema: string;
  alCambiarTema: (tema: string) => void;
  /** The settings button exists only on the main screen. */
  alAbrirAjustes?: () => void;
}

// Inside the host the bar moves the window: a press on a drag region starts a window drag.
function arrastrar(e: MouseEvent<HTMLElement>) {
  if (e.button !== 0 || !enHost()) return;
  if (!(e.target as HTMLElement).closest('[data-arrastre]')) return;
  invocar('plugin:window|start_dragging').catch(() => {});
}

export function BarraSuperior({
  t,
  idioma,
  alCambiarIdioma,
  tema,
  alCambiarTema,
  alAbrirAjustes,
}: PropsBarraSuperior) {
  const [menu, setMenu] = useState<'temas' | 'idioma' | null>(null);
  const botonTemas = useRef<HTMLButtonElement | null>(null);
  const botonIdioma = useRef<HTMLButtonElement | null>(null);
  const oscuro = esOscuro(tema);
  const alternar = (cual: 'temas' | 'idioma') => setMenu((m) => (m === cual ? null : cual));

  const entradaTema = (id: string) => (
    <OpcionMenu
      key={id}
      role="menuitemradio"
      aria-checked={id === tema}
      className="vq-tema"
      onClick={() => {
        setMenu(null);
        alCambiarTema(id);
      }}
    >
      <span className="vq-tema__muestra" style={{ background: `var(--muestra-tema-${id})` }} />
      <span className="vq-tema__nombre">{nombreTema(idioma, id)}</span>
      <span className="vq-tema__tono">{t.plano(esOscuro(id) ? 'dark' : 'light')}</span>
      {id === tema ? <Icono nombre="elegido" tam={14} /> : null}
    </OpcionMenu>
  );

  return (
    <header className="barra-superior" data-arrastre="" onMouseDown={arrastrar}>
      <div className="barra-superior__espacio" data-arrastre="" />
      <button
        ref={botonTemas}
        type="button"
        className="barra-boton barra-boton--texto"
        aria-haspopup="menu"
        aria-expanded={menu === 'temas'}
        onClick={() => alternar('temas')}
      >
        <Icono nombre="temas" tam={15} />
        <span>{t.plano('themes')}</span>
      </button>
      <button
        type="button"
        className="barra-boton"
        aria-label={t.plano(oscuro ? 'lightMode' : 'darkMode')}
        title={t.plano(oscuro ? 'lightMode' : 'darkMode')}
        onClick={() => alCambiarTema(temaOpuesto(tema))}
      >
        <Icono nombre={oscuro ? 'modoClaro' : 'modoOscuro'} tam={15} />
      </button>
      <button
        ref={botonIdioma}
        type="button"
        className="barra-boton barra-boton--idioma"
        aria-haspopup="menu"
        aria-expanded={menu === 'idioma'}
        aria-label={`${t.comun('language')}: ${textoPlano(idioma, 'languageName')}`}
        title={`${t.comun('language')}: ${textoPlano(idioma, 'languageName')}`}
        onClick={() => alternar('idioma')}
      >
        <Bandera idioma={idioma} tam={18} />
      </button>
      {alAbrirAjustes ? (
        <button
          type="button"
          className="barra-boton"
          aria-label={t.chat('screenSettings')}
          title={t.chat('screenSettings')}
          onClick={alAbrirAjustes}
        >
          <Icono nombre="ajustes" tam={15} />
        </button>
      ) : null}
      <AnimatePresence>
        {menu === 'temas' ? (
          <Flotante
            key="temas"
            ancla={botonTemas}
            rol="menu"
            alinear="fin"
            etiqueta={t.plano('themes')}
            className="vq-flotante--temas"
            alCerrar={() => setMenu(null)}
          >
            <div className="vq-menu__titulo">{t.plano('themesDefault')}</div>
            {TEMAS.filter((x) => x.grupo === 'default').map((x) => entradaTema(x.id))}
            <div className="vq-menu__titulo">{t.plano('themesCommunity')}</div>
            {TEMAS.filter((x) => x.grupo === 'community').map((x) => entradaTema(x.id))}
          </Flotante>
        ) : null}
        {menu === 'idioma' ? (
          <Flotante
            key="idioma"
            ancla={botonIdioma}
            rol="menu"
            alinear="fin"
            etiqueta={t.comun('language')}
            className="vq-flotante--idioma"
            alCerrar={() => setMenu(null)}
          >
            {IDIOMAS.map((i) => (
              <OpcionMenu
                key={i}
                role="menuitemradio"
                aria-checked={i === idioma}
                className="vq-idioma"
                onClick={() => {
                  setMenu(null);
                  alCambiarIdioma(i);
                }}
              >
                <Bandera idioma={i} tam={15} />
                <span className="vq-idioma__nombre">{textoPlano(i, 'languageName')}</span>
                {i === idioma ? <Icono nombre="elegido" tam={14} /> : null}
              </OpcionMenu>
            ))}
          </Flotante>
        ) : null}
      </AnimatePresence>
    </header>
  );
}
