import type { PhotoInfo } from '../../data/account';
import type { Traductores } from '../../i18n';
import { Avatar } from '../lista/Avatar';
import type { Persona } from './tipos';

export const ID_LISTA_MENCIONES = 'vq-menciones';
export const idOpcionMencion = (personaId: string) => `vq-mencion-${personaId}`;

export interface PropsMenciones {
  t: Traductores;
  idioma: string;
  personas: readonly Persona[];
  activo: number;
  avatares: ReadonlyMap<string, PhotoInfo>;
  alActivar: (indice: number) => void;
  alElegir: (persona: Persona) => void;
}

/** The people suggested for the mention being typed; the text box keeps the focus throughout. */
export function Menciones({ t, idioma, personas, activo, avatares, alActivar, alElegir }: PropsMenciones) {
  return (
    <div className="mention-list" id={ID_LISTA_MENCIONES} role="listbox" aria-label={t.chat('labelMention')}>
      {personas.map((persona, i) => (
        <button
          key={persona.id}
          id={idOpcionMencion(persona.id)}
          type="button"
          role="option"
          tabIndex={-1}
          aria-selected={i === activo}
          className={i === activo ? 'is-activo' : undefined}
          onMouseMove={() => i !== activo && alActivar(i)}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => alElegir(persona)}
        >
          <Avatar
            nombre={persona.name}
            semilla={persona.id}
            foto={avatares.get(persona.id)}
            tam="mini"
            locale={idioma}
          />
          <span>{persona.name}</span>
        </button>
      ))}
    </div>
  );
}
