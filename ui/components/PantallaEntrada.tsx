/** The sign-in screen: e-mail and password of the person's Velmo account, and the language choice. */
import { motion } from 'framer-motion';
import type { FormEvent } from 'react';
import icono from '../../icons/128x128.png';
import { IDIOMAS, esIdioma, textoPlano, type Idioma, type Traductores } from '../i18n';
import { Desplegable } from './Desplegable';
import { Icono } from './Iconos';

export interface PropsPantallaEntrada {
  t: Traductores;
  idioma: Idioma;
  alCambiarIdioma: (idioma: Idioma) => void;
  correo: string;
  alCambiarCorreo: (correo: string) => void;
  clave: string;
  alCambiarClave: (clave: string) => void;
  /** The failure text of the last attempt, kept as text so a language change leaves it as it was. */
  mensaje: string;
  alEntrar: () => void;
}

export function PantallaEntrada(p: PropsPantallaEntrada) {
  const { t } = p;
  const enviar = (e: FormEvent<HTMLFormElement>) => {
    e.preventDefault();
    p.alEntrar();
  };
  return (
    <div className="login" data-paridad="puente.velmo.conectar|Entrar con tu cuenta de Velmo">
      <motion.div
        className="login-card"
        initial={{ opacity: 0, y: 12, scale: 0.99 }}
        animate={{ opacity: 1, y: 0, scale: 1 }}
        transition={{ duration: 0.2, ease: [0.4, 0, 0.2, 1] }}
      >
        <div className="login-card__marca">
          <img src={icono} alt="" width={56} height={56} />
          <h1>Velmo Quira</h1>
          <p className="login-card__intro">{t.plano('intro')}</p>
        </div>
        <form onSubmit={enviar}>
          <h2>{t.comun('signInTitle')}</h2>
          <label className="vq-campo">
            <span>{t.comun('email')}</span>
            <input
              type="email"
              autoComplete="username"
              autoFocus
              required
              value={p.correo}
              onChange={(e) => p.alCambiarCorreo(e.target.value)}
            />
          </label>
          <label className="vq-campo">
            <span>{t.comun('password')}</span>
            <input
              type="password"
              autoComplete="current-password"
              required
              value={p.clave}
              onChange={(e) => p.alCambiarClave(e.target.value)}
            />
          </label>
          {p.mensaje ? (
            <div className="vq-banda vq-banda--error" role="alert">
              <Icono nombre="alerta" tam={14} />
              <span>{p.mensaje}</span>
            </div>
          ) : null}
          <button type="submit" className="vq-boton vq-boton--primario vq-boton--ancho">
            {t.comun('signIn')}
          </button>
        </form>
        <div className="login-card__pie">
          <Icono nombre="idioma" tam={13} />
          <Desplegable
            chica
            aria-label={t.comun('language')}
            value={p.idioma}
            onChange={(e) => {
              if (esIdioma(e.target.value)) p.alCambiarIdioma(e.target.value);
            }}
          >
            {IDIOMAS.map((i) => (
              <option key={i} value={i}>
                {textoPlano(i, 'languageName')}
              </option>
            ))}
          </Desplegable>
        </div>
      </motion.div>
    </div>
  );
}
