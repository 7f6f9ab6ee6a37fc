import type { Traductores } from '../../i18n';

/** The people search field of the group dialogs; Enter never submits the dialog from here. */
export function CampoBuscarPersonas({
  t,
  valor,
  alCambiar,
}: {
  t: Traductores;
  valor: string;
  alCambiar: (texto: string) => void;
}) {
  return (
    <input
      type="search"
      className="vq-entrada"
      aria-label={t.chat('search_external_user')}
      placeholder={t.chat('search_external_placeholder')}
      value={valor}
      onChange={(e) => alCambiar(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') e.preventDefault();
      }}
    />
  );
}
