import type { ButtonHTMLAttributes, ReactNode } from 'react';

export interface PropsOpcionMenu extends ButtonHTMLAttributes<HTMLButtonElement> {
  icono?: ReactNode;
  /** Danger styling (delete, leave...). */
  peligro?: boolean;
}

/** One entry of a menu: role "menuitem" unless another role is given (e.g. "menuitemradio"). */
export function OpcionMenu({ icono, peligro = false, className, children, ...resto }: PropsOpcionMenu) {
  const clases = ['vq-menu__opcion', peligro && 'vq-menu__opcion--peligro', className]
    .filter(Boolean)
    .join(' ');
  return (
    <button type="button" role="menuitem" {...resto} className={clases}>
      {icono ? <span className="vq-menu__icono">{icono}</span> : null}
      <span className="vq-menu__texto">{children}</span>
    </button>
  );
}
