/** The WhatsApp group panel of the edit group dialog: the link state, linking with its announcement, unlinking. */
import { useEffect, useState } from 'react';
import {
  linkWhatsAppGroup,
  listWhatsAppGroups,
  unlinkWhatsAppGroup,
  whatsappErrorKind,
  type WhatsAppGroup,
  type WhatsAppLink,
  type WhatsAppPerson,
} from '../../data/whatsapp';
import type { Traductores } from '../../i18n';
import { Desplegable } from '../Desplegable';
import { Icono } from '../Iconos';

type Fase = 'idle' | 'loading' | 'ready' | 'unavailable' | 'forbidden' | 'error';
type Aviso = 'wa_verify_phone' | 'wa_no_assistant' | 'wa_no_groups' | 'wa_paused_help';

export interface PropsPanelWhatsApp {
  t: Traductores;
  institutionId: string;
  hiloId: string;
  /** The conversation's link as the shell knows it (none when there is no row). */
  enlace: WhatsAppLink | null;
  /** The shell's last load of the links failed. */
  fallaEnlaces: boolean;
  alRecargarEnlaces: () => Promise<void>;
  /** The people known from the linked group, and the members a recognised one is. */
  personas?: readonly WhatsAppPerson[];
  usuarios?: readonly { id: string; name: string }[];
}

const BANDA: Partial<Record<Fase, 'wa_unavailable' | 'wa_no_permission' | 'wa_error'>> = {
  unavailable: 'wa_unavailable',
  forbidden: 'wa_no_permission',
  error: 'wa_error',
};

export function PanelWhatsApp({
  t,
  institutionId,
  hiloId,
  enlace,
  fallaEnlaces,
  alRecargarEnlaces,
  personas = [],
  usuarios = [],
}: PropsPanelWhatsApp) {
  const [fase, setFase] = useState<Fase>('idle');
  const [grupos, setGrupos] = useState<WhatsAppGroup[]>([]);
  const [elegido, setElegido] = useState('');
  const [confirmar, setConfirmar] = useState<'link' | 'unlink' | null>(null);
  const [ocupado, setOcupado] = useState(false);
  const [aviso, setAviso] = useState<Aviso | null>(null);
  const activo = enlace?.status === 'active';
  const pausado = enlace?.status === 'paused';

  // Another conversation or company starts from nothing.
  useEffect(() => {
    setFase('idle');
    setGrupos([]);
    setElegido('');
    setConfirmar(null);
    setOcupado(false);
    setAviso(null);
  }, [hiloId, institutionId]);

  // With an active link, the groups are read quietly for the linked group's name.
  useEffect(() => {
    if (!activo) return;
    let vivo = true;
    listWhatsAppGroups(institutionId, hiloId).then(
      (r) => vivo && setGrupos(r.groups),
      () => undefined,
    );
    return () => {
      vivo = false;
    };
  }, [activo, institutionId, hiloId]);

  if (fallaEnlaces && !enlace) {
    return (
      <section className="vq-seccion wa-panel">
        <h3 className="vq-seccion__titulo">{t.chat('wa_group_title')}</h3>
        <div className="vq-banda vq-banda--aviso" role="alert">
          {t.plano('waStatusUnknown')}
        </div>
        <button type="button" className="vq-boton vq-boton--chico" onClick={() => void alRecargarEnlaces()}>
          {t.plano('retry')}
        </button>
      </section>
    );
  }

  const cargarGrupos = async () => {
    setFase('loading');
    setAviso(null);
    try {
      const r = await listWhatsAppGroups(institutionId, hiloId);
      setGrupos(r.groups);
      setElegido('');
      setFase('ready');
      if (r.source === 'unverified') setAviso('wa_verify_phone');
      else if (r.source === 'none') setAviso('wa_no_assistant');
      else if (r.groups.length === 0) setAviso('wa_no_groups');
    } catch (e) {
      setFase(whatsappErrorKind(e));
    }
  };

  const hacer = async () => {
    if (ocupado || !confirmar) return;
    setOcupado(true);
    try {
      if (confirmar === 'link') {
        const estado = await linkWhatsAppGroup(institutionId, hiloId, elegido);
        setAviso(estado === 'paused' ? 'wa_paused_help' : null);
      } else {
        await unlinkWhatsAppGroup(institutionId, hiloId);
        setAviso(null);
      }
      setConfirmar(null);
      setFase('idle');
      await alRecargarEnlaces();
    } catch (e) {
      setFase(whatsappErrorKind(e));
      setConfirmar(null);
    } finally {
      setOcupado(false);
    }
  };

  const jid = enlace?.group_jid?.trim() ?? '';
  const nombreEnlazado = activo ? grupos.find((g) => g.chat_id === jid)?.name : undefined;
  const banda = BANDA[fase];
  const puedeLigar = !activo && fase !== 'unavailable' && fase !== 'forbidden';

  return (
    <section className="vq-seccion wa-panel" aria-busy={fase === 'loading' || ocupado}>
      <h3 className="vq-seccion__titulo">
        <Icono nombre="whatsapp" tam={14} /> {t.chat('wa_group_title')}
      </h3>
      <p className="wa-panel__texto">{t.chat('wa_explain_one')}</p>
      <p className="wa-panel__texto">{t.chat('wa_explain_two')}</p>
      <p className="wa-panel__estado" data-estado={enlace?.status ?? 'none'}>
        {activo ? t.chat('wa_connected') : pausado ? t.chat('wa_paused') : t.chat('wa_unlinked')}
        {nombreEnlazado ? <strong className="wa-panel__grupo"> {nombreEnlazado}</strong> : null}
      </p>
      {banda ? (
        <div className="vq-banda vq-banda--error" role="alert">
          {t.chat(banda)}
        </div>
      ) : null}
      {aviso ? (
        <div className="vq-banda vq-banda--aviso" role="status">
          {t.chat(aviso)}
        </div>
      ) : null}
      {confirmar ? (
        <div
          className="wa-panel__confirmar"
          role="group"
          aria-label={t.chat(confirmar === 'link' ? 'wa_link' : 'wa_unlink')}
        >
          {confirmar === 'link' ? (
            <>
              <p>{t.chat('wa_link_confirm')}</p>
              <p className="wa-panel__intro">{t.chat('wa_notice_intro')}</p>
              <blockquote className="wa-panel__aviso">{t.chat('wa_notice')}</blockquote>
            </>
          ) : (
            <p>{t.chat('wa_unlink_confirm')}</p>
          )}
          <div className="wa-panel__botones">
            <button
              type="button"
              className="vq-boton vq-boton--fantasma vq-boton--chico"
              onClick={() => setConfirmar(null)}
            >
              {t.chat('cancel')}
            </button>
            <button
              type="button"
              className={`vq-boton vq-boton--chico ${confirmar === 'link' ? 'vq-boton--primario' : 'vq-boton--peligro'}`}
              disabled={ocupado}
              onClick={() => void hacer()}
            >
              {t.chat('confirm')}
            </button>
          </div>
        </div>
      ) : activo ? (
        <button type="button" className="vq-boton vq-boton--chico" onClick={() => setConfirmar('unlink')}>
          {t.chat('wa_unlink')}
        </button>
      ) : puedeLigar && fase !== 'ready' ? (
        <button
          type="button"
          className="vq-boton vq-boton--chico wa-panel__ligar"
          disabled={fase === 'loading'}
          onClick={() => void cargarGrupos()}
        >
          {t.chat('wa_link')}
        </button>
      ) : puedeLigar && grupos.length > 0 ? (
        <div className="wa-panel__elegir">
          <label className="vq-campo">
            <span className="vq-campo__etiqueta">{t.chat('wa_choose')}</span>
            <Desplegable value={elegido} onChange={(e) => setElegido(e.target.value)}>
              <option value="">{t.chat('wa_choose')}</option>
              {grupos.map((g) => (
                <option key={g.chat_id} value={g.chat_id}>
                  {g.name || t.chat('wa_group_title')}
                </option>
              ))}
            </Desplegable>
          </label>
          <button
            type="button"
            className="vq-boton vq-boton--primario vq-boton--chico wa-panel__ligar"
            disabled={elegido === ''}
            onClick={() => setConfirmar('link')}
          >
            {t.chat('wa_link')}
          </button>
        </div>
      ) : null}
      {enlace && (activo || pausado) && personas.length > 0 ? (
        <div className="wa-panel__personas">
          <h4 className="vq-seccion__titulo">{t.plano('people')}</h4>
          <ul>
            {personas.map((p) => {
              const usuario = p.sw_user_id ? usuarios.find((u) => u.id === p.sw_user_id)?.name : undefined;
              return (
                <li key={p.id}>
                  <span className="wa-panel__persona">
                    {usuario || p.display_name || p.phone_e164 || t.chat('wa_from')}
                  </span>
                  {p.phone_e164 ? <span className="wa-panel__telefono"> {p.phone_e164}</span> : null}
                </li>
              );
            })}
          </ul>
        </div>
      ) : null}
    </section>
  );
}
