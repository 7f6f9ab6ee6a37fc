import { useId } from 'react';
import type { PhotoInfo } from '../../data/account';
import type { ListedPerson } from '../../data/groupEditing';
import { Avatar } from './Avatar';

export interface PropsListaPersonas {
  personas: readonly ListedPerson[];
  /** The signed-in user, never offered. */
  miId: string;
  elegidos: readonly string[];
  /** Check boxes (several people) or radio buttons (one person). */
  varios: boolean;
  conCorreo: boolean;
  avatares: ReadonlyMap<string, PhotoInfo>;
  locale: string;
  alCambiar: (elegidos: string[]) => void;
}

/** The people of a dialog as choices, each with a small avatar, the name and maybe the e-mail. */
export function ListaPersonas({
  personas,
  miId,
  elegidos,
  varios,
  conCorreo,
  avatares,
  locale,
  alCambiar,
}: PropsListaPersonas) {
  const grupo = useId();
  const elegir = (id: string, marcado: boolean) => {
    if (!varios) return alCambiar(marcado ? [id] : []);
    alCambiar(marcado ? [...elegidos.filter((e) => e !== id), id] : elegidos.filter((e) => e !== id));
  };
  return (
    <div className="person-list">
      {personas
        .filter((p) => p.id !== miId)
        .map((p) => (
          <label key={p.id} className="persona">
            <input
              type={varios ? 'checkbox' : 'radio'}
              name={varios ? undefined : grupo}
              checked={elegidos.includes(p.id)}
              onChange={(e) => elegir(p.id, e.target.checked)}
            />
            <Avatar
              nombre={p.name}
              semilla={p.id}
              foto={avatares.get(p.id) ?? null}
              tam="mini"
              locale={locale}
            />
            <span className="persona__nombre">{p.name}</span>
            {conCorreo && p.email ? <span className="persona__correo">{p.email}</span> : null}
          </label>
        ))}
    </div>
  );
}
