/**
 * The root of the interface: preferences, the start-up sequence, the session and the screen choice.
 * All global state lives here and reaches the screens as inputs.
 */
import { MotionConfig } from 'framer-motion';
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { registerInstallationQuietly, switchCompany } from '../data/account';
import { ErrorPuente } from '../data/errors';
import { readCachedProfile } from '../data/profileCache';
import { restoreSession, signIn, signOut } from '../data/session';
import type { SessionProfile } from '../data/types';
import { pedirPermisoAvisos } from '../device/avisos';
import { closeCache } from '../device/cache';
import { enHost } from '../device/puente';
import { traductores, type Idioma, type Traductores } from '../i18n';
import { aplicarTema, MAS_CONTRASTE } from '../styles/temas';
import { DOWNLOAD_ORIGIN } from '../data/settings';
import { buscarActualizacion, reiniciar } from '../device/actualizador';
import { abrirEnlace } from '../device/enlaces';
import { chequeoAlIniciar, direccionInstalador } from './actualizacion';
import { AvisoActualizacion } from './AvisoActualizacion';
import { Avisos } from './Avisos';
import { BarraSuperior } from './BarraSuperior';
import { vigilarPantallaDePrueba } from './ganchoPrueba';
import { PantallaActualizacion } from './PantallaActualizacion';
import { PantallaCarga } from './PantallaCarga';
import { PantallaEntrada } from './PantallaEntrada';
import { almacenLocal, guardarIdioma, idiomaAlIniciar, temaAlIniciar } from './preferencias';
import { Borradores } from './conversacion/borradores';
import type { Pantalla } from './principal/PantallaPrincipal';
import { useActualizacion, type OperacionesActualizacion } from './useActualizacion';

export type { Pantalla } from './principal/PantallaPrincipal';

const CLAVE_AVISOS = 'vquira_avisos';

// The main screen is a file of its own: the sign-in form does not wait for its code to load. With a
// cached profile it is asked for at start, beside the session restore.
const cargarPrincipal = () => import('./principal/PantallaPrincipal');
const PantallaPrincipal = lazy(() => cargarPrincipal().then((m) => ({ default: m.PantallaPrincipal })));

/** The sign-in failure text for an error of `signIn`. */
export function textoDeFalloAlEntrar(t: Traductores, error: unknown): string {
  if (error instanceof ErrorPuente) {
    if (error.codigo === 'credenciales') return t.comun('errorPassword');
    if (error.codigo === 'sin_perfil') return t.comun('errorAccount');
    if (error.codigo === 'sin_red') return t.comun('errorOffline');
  }
  return t.comun('errorUnexpected');
}

function sistemaOscuro(): boolean {
  return typeof matchMedia === 'function' && matchMedia('(prefers-color-scheme: dark)').matches;
}

const ACTUALIZADOR_DEL_HOST: OperacionesActualizacion = { buscar: buscarActualizacion, reiniciar };

export function App({
  actualizador = ACTUALIZADOR_DEL_HOST,
  abrir = abrirEnlace,
}: {
  /** The host's update service; tests pass their own. */
  actualizador?: OperacionesActualizacion;
  abrir?: (url: string) => Promise<void>;
} = {}) {
  const [idioma, setIdiomaEstado] = useState<Idioma>(() =>
    idiomaAlIniciar(almacenLocal(), typeof navigator === 'undefined' ? null : navigator.language),
  );
  const [tema, setTema] = useState(() => temaAlIniciar(almacenLocal(), sistemaOscuro()));
  const [chequeoHecho, setChequeoHecho] = useState(false);
  const [sesion, setSesion] = useState<SessionProfile | null>(null);
  const [ocupado, setOcupado] = useState(true);
  const [correo, setCorreo] = useState('');
  const [clave, setClave] = useState('');
  const [mensaje, setMensaje] = useState('');
  const [pantalla, setPantalla] = useState<Pantalla>('chats');
  const [avisosActivos, setAvisosActivos] = useState(() => almacenLocal()?.getItem(CLAVE_AVISOS) === 'si');
  const sesionActual = useRef<SessionProfile | null>(null);
  const perfilActual = useCallback(() => sesionActual.current, []);
  const borradores = useRef(new Borradores()).current;
  const ponerSesion = useCallback((perfil: SessionProfile | null) => {
    sesionActual.current = perfil;
    setSesion(perfil);
  }, []);

  const t = useMemo(() => traductores(idioma), [idioma]);
  const actualizacion = useActualizacion(actualizador);
  const { alIniciar: alChequearAlIniciar } = actualizacion;
  const buscarAlIniciar = useRef(actualizador.buscar);
  const idiomaActual = useRef(idioma);
  idiomaActual.current = idioma;

  const cambiarIdioma = useCallback((nuevo: Idioma) => {
    setIdiomaEstado(nuevo);
    guardarIdioma(nuevo);
  }, []);

  useEffect(() => {
    aplicarTema(tema);
    // The ink on the primary colour depends on the system's contrast setting too.
    const contraste = window.matchMedia?.(MAS_CONTRASTE);
    const alCambiar = () => aplicarTema(tema);
    contraste?.addEventListener('change', alCambiar);
    return () => contraste?.removeEventListener('change', alCambiar);
  }, [tema]);

  useEffect(() => {
    document.documentElement.lang = idioma;
  }, [idioma]);

  useEffect(() => {
    const raiz = document.getElementById('root');
    return raiz ? vigilarPantallaDePrueba(raiz) : undefined;
  }, []);

  // Start-up: the update check first; a found update takes the whole window and the session is not
  // restored (the program restarts into the new version).
  useEffect(() => {
    let vivo = true;
    if (readCachedProfile()) void cargarPrincipal().catch(() => {});
    void (async () => {
      const hallada = await chequeoAlIniciar(buscarAlIniciar.current);
      if (!vivo) return;
      alChequearAlIniciar(hallada);
      setChequeoHecho(true);
      if (hallada) return;
      const perfil = await restoreSession((fresco) => {
        // Started offline from the cached profile: the backend's answer replaces it, for the same person.
        if (!vivo || !perfil || sesionActual.current?.authId !== perfil.authId) return;
        ponerSesion(fresco);
      }).catch(() => null);
      if (!vivo) return;
      ponerSesion(perfil);
      setOcupado(false);
      if (perfil) void registerInstallationQuietly(perfil, idiomaActual.current);
    })();
    return () => {
      vivo = false;
    };
  }, [ponerSesion, alChequearAlIniciar]);

  const entrar = useCallback(async () => {
    setMensaje('');
    setOcupado(true);
    try {
      const perfil = await signIn(correo, clave);
      ponerSesion(perfil);
      setPantalla('chats');
      setClave('');
      void registerInstallationQuietly(perfil, idiomaActual.current);
    } catch (error) {
      setMensaje(textoDeFalloAlEntrar(t, error));
    } finally {
      setOcupado(false);
    }
  }, [correo, clave, t, ponerSesion]);

  const salir = useCallback(() => {
    ponerSesion(null);
    borradores.limpiar();
    setPantalla('chats');
    void signOut(closeCache);
  }, [ponerSesion, borradores]);

  const cambiarEmpresa = useCallback(
    (institutionId: string) => {
      const actual = sesionActual.current;
      if (!actual) return;
      const nuevo = switchCompany(actual, institutionId);
      if (nuevo !== actual) ponerSesion(nuevo);
    },
    [ponerSesion],
  );

  // In a plain browser the switch alone decides; inside the host the system is asked first.
  const permitirAvisos = useCallback(async () => {
    setMensaje('');
    if (enHost() && !(await pedirPermisoAvisos())) {
      setMensaje(t.comun('errorPermission'));
      return;
    }
    setAvisosActivos(true);
    try {
      localStorage.setItem(CLAVE_AVISOS, 'si');
    } catch {
      /* kept for this run only */
    }
  }, [t]);

  const barra = (conAjustes: boolean) => (
    <BarraSuperior
      t={t}
      idioma={idioma}
      alCambiarIdioma={cambiarIdioma}
      tema={tema}
      alCambiarTema={setTema}
      alAbrirAjustes={conAjustes ? () => setPantalla('settings') : undefined}
    />
  );

  const descargarInstalador = useCallback(() => {
    abrir(direccionInstalador(navigator.userAgent, DOWNLOAD_ORIGIN)).catch(() =>
      setMensaje(t.comun('errorUnexpected')),
    );
  }, [abrir, t]);

  const { reintentar, reiniciarAhora } = actualizacion;
  const reintentarActualizacion = useCallback(() => {
    setMensaje('');
    reintentar();
  }, [reintentar]);
  const reiniciarConActualizacion = useCallback(() => {
    void reiniciarAhora().then((ok) => {
      if (!ok) setMensaje(t.comun('errorUpdate'));
    });
  }, [reiniciarAhora, t]);

  const avisoNueva =
    actualizacion.lista && !actualizacion.avisoCerrado ? (
      <AvisoActualizacion
        key="nueva"
        t={t}
        reiniciando={actualizacion.reiniciando}
        alReiniciar={reiniciarConActualizacion}
        alCerrar={actualizacion.cerrarAviso}
      />
    ) : null;

  let contenido;
  if (actualizacion.compuerta) {
    contenido = (
      <PantallaActualizacion
        t={t}
        version={actualizacion.compuerta.version}
        fallos={actualizacion.fallos}
        porcentaje={actualizacion.porcentaje}
        mensaje={mensaje}
        alDescargarInstalador={descargarInstalador}
        alReintentar={reintentarActualizacion}
      />
    );
  } else if (!chequeoHecho || ocupado) {
    contenido = <PantallaCarga texto={t.chat('loading')} />;
  } else if (!sesion) {
    contenido = (
      <div className="pantalla">
        {barra(false)}
        <PantallaEntrada
          t={t}
          idioma={idioma}
          alCambiarIdioma={cambiarIdioma}
          correo={correo}
          alCambiarCorreo={setCorreo}
          clave={clave}
          alCambiarClave={setClave}
          mensaje={mensaje}
          alEntrar={() => void entrar()}
        />
      </div>
    );
  } else {
    contenido = (
      <Suspense fallback={<PantallaCarga texto={t.chat('loading')} />}>
        <PantallaPrincipal
          key={`${sesion.authId}|${sesion.userId}|${sesion.institutionId}`}
          t={t}
          idioma={idioma}
          tema={tema}
          perfil={sesion}
          perfilActual={perfilActual}
          borradores={borradores}
          pantalla={pantalla}
          setPantalla={setPantalla}
          avisar={setMensaje}
          barra={barra(true)}
          avisosActivos={avisosActivos}
          alSalir={salir}
          alCambiarEmpresa={cambiarEmpresa}
          alCambiarIdioma={cambiarIdioma}
          alCambiarTema={setTema}
          alPermitirAvisos={() => void permitirAvisos()}
        />
      </Suspense>
    );
  }

  return (
    <MotionConfig reducedMotion="user">
      {contenido}
      {(sesion || avisoNueva) && !actualizacion.compuerta ? (
        <Avisos t={t} mensaje={sesion ? mensaje : ''} alCerrar={() => setMensaje('')} otros={avisoNueva} />
      ) : null}
    </MotionConfig>
  );
}
