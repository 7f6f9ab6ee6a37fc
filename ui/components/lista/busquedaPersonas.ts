/** Searching people outside the company while the user types, keeping only the latest answer. */
import { useEffect, useRef } from 'react';
import { searchExternalUsers } from '../../data/account';
import type { ListedPerson } from '../../data/groupEditing';
import type { SessionProfile } from '../../data/types';

/**
 * Returns a function that asks for `texto` and hands the answer to `alResponder`, unless a later
 * question was asked meanwhile (answers can arrive out of order) or the dialog went away.
 */
export function useBusquedaPersonas(
  perfil: SessionProfile,
  alResponder: (respuestas: ListedPerson[]) => void,
  alFallar: () => void,
) {
  const serie = useRef(0);
  useEffect(
    () => () => {
      serie.current += 1;
    },
    [],
  );
  return async (texto: string) => {
    const propia = ++serie.current;
    try {
      const respuestas = await searchExternalUsers(perfil, texto);
      if (propia === serie.current) alResponder(respuestas);
    } catch {
      if (propia === serie.current) alFallar();
    }
  };
}
