/** The settings dialog: account and company, language, light or dark, notifications, version. */
import { useRef, type KeyboardEvent } from 'react';
import type { SessionProfile } from '../../data/types';
import { IDIOMAS, textoPlano, type Idioma, type Traductores } from '../../i18n';
import { esOscuro } from '../../styles/temas';
import { Desplegable } from '../Desplegable';
import { Icono } from '../Iconos';
import { Ventana } from '../Ventana';
import { BUILD, textoDiagnostico } from './diagnostico';

export interface PropsAjustes {
  t: Traductores;
  idioma: Idioma;
  tema: string;
  perfil: SessionProfile;
  avatar: React.ReactNode;
  avisosActivos: boolean;
  alCerrar(): void;
  alSalir(): void;
  alCambiarEmpresa(institutionId: string): void;
  alCambiarIdioma(idioma: Idioma): void;
  alCambiarTema(tema: string): void;
  alPermitirAvisos(): void;
  avisar(texto: string): void;
}

const CLARO = 'light-default';
const OSCURO = 'dark-vscode';

export function Ajustes(p: PropsAjustes) {
  const { t } = p;
  const botones = useRef<Record<string, HTMLButtonElement | null>>({});
  const oscuro = esOscuro(p.tema);

  const elegir = (id: string) => {
    if (esOscuro(id) !== oscuro) p.alCambiarTema(id);
  };
  const alTeclaTema = (e: KeyboardEvent<HTMLButtonElement>, id: string) => {
    if (!['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown'].includes(e.key)) return;
    e.preventDefault();
    const otro = id === CLARO ? OSCURO : CLARO;
    elegir(otro);
    botones.current[otro]?.focus();
  };
  const botonTema = (id: string, icono: 'modoClaro' | 'modoOscuro', texto: string) => {
    const marcado = esOscuro(id) === oscuro;
    return (
      <button
        ref={(el) => {
          botones.current[id] = el;
        }}
        type="button"
        role="radio"
        aria-checked={marcado}
        tabIndex={marcado ? 0 : -1}
        data-tema={id}
        onClick={() => elegir(id)}
        onKeyDown={(e) => alTeclaTema(e, id)}
      >
        <Icono nombre={icono} tam={14} />
        <span>{texto}</span>
      </button>
    );
  };

  const copiarDiagnostico = async () => {
    try {
      await navigator.clipboard.writeText(textoDiagnostico(navigator.userAgent, p.idioma, p.tema));
      p.avisar(t.plano('diagnosisReady'));
    } catch {
      p.avisar(t.comun('errorPermission'));
    }
  };

  return (
    <Ventana
      titulo={t.chat('screenSettings')}
      etiquetaCerrar={t.chat('cancel')}
      alCerrar={p.alCerrar}
      ancho="media"
      className="ajustes settings"
      data-paridad="canales.ajustes|Ajustes"
    >
      <section className="vq-seccion" data-paridad="puente.velmo.estado|Tu cuenta de Velmo">
        <h3 className="vq-seccion__titulo">{t.plano('account')}</h3>
        <div className="ajustes__fila">
          <div className="ajustes__cuenta">
            {p.avatar}
            <div>
              <div className="ajustes__nombre">{p.perfil.displayName}</div>
              <div className="ajustes__correo">{p.perfil.email}</div>
            </div>
          </div>
          <button type="button" className="vq-boton vq-boton--fantasma vq-boton--chico" onClick={p.alSalir}>
            <Icono nombre="salir" tam={14} />
            <span>{t.comun('signOut')}</span>
          </button>
        </div>
        <label className="vq-campo">
          <span>{t.plano('company')}</span>
          <Desplegable value={p.perfil.institutionId} onChange={(e) => p.alCambiarEmpresa(e.target.value)}>
            {p.perfil.institutions.map((i) => (
              <option key={i.institution_id} value={i.institution_id}>
                {i.institution_name}
              </option>
            ))}
          </Desplegable>
        </label>
      </section>
      <hr className="vq-separador" />
      <section className="vq-seccion">
        <div className="ajustes__fila">
          <h3 className="vq-seccion__titulo">{t.comun('language')}</h3>
          <Desplegable
            className="vq-desplegable--media"
            aria-label={t.comun('language')}
            value={p.idioma}
            onChange={(e) => p.alCambiarIdioma(e.target.value as Idioma)}
          >
            {IDIOMAS.map((id) => (
              <option key={id} value={id}>
                {textoPlano(id, 'languageName')}
              </option>
            ))}
          </Desplegable>
        </div>
        <div className="ajustes__fila">
          <h3 className="vq-seccion__titulo" id="vq-tema">
            {t.comun('theme')}
          </h3>
          <div className="vq-segmentos" role="radiogroup" aria-labelledby="vq-tema">
            {botonTema(CLARO, 'modoClaro', t.plano('light'))}
            {botonTema(OSCURO, 'modoOscuro', t.plano('dark'))}
          </div>
        </div>
      </section>
      <hr className="vq-separador" />
      <section className="vq-seccion">
        <h3 className="vq-seccion__titulo">{t.plano('notifications')}</h3>
        <p className="vq-ayuda">{t.plano('notificationsHelp')}</p>
        <button
          type="button"
          className="vq-boton vq-boton--fantasma vq-boton--chico"
          onClick={p.alPermitirAvisos}
        >
          {p.avisosActivos ? <Icono nombre="elegido" tam={14} /> : null}
          <span>{t.plano('allowNotifications')}</span>
        </button>
      </section>
      <hr className="vq-separador" />
      <section className="vq-seccion">
        <p className="ajustes__version">
          <span className="vq-solo-lector">{t.plano('version')}: </span>
          <strong>{t.comun('appName')}</strong>{' '}
          <span className="vq-tabular">
            {t.plano('versionShort')} {BUILD}
          </span>
        </p>
        <button
          type="button"
          className="vq-boton vq-boton--fantasma vq-boton--chico"
          onClick={() => void copiarDiagnostico()}
        >
          {t.plano('sendDiagnosis')}
        </button>
      </section>
    </Ventana>
  );
}
