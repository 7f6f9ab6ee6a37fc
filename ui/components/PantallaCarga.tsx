/** The centred status box shown while the interface starts or a session is being restored. */
export function PantallaCarga({ texto = 'Cargando...' }: { texto?: string }) {
  return (
    <div className="center">
      <div className="center__caja" role="status">
        <span className="vq-girando" aria-hidden="true" />
        <span>{texto}</span>
      </div>
    </div>
  );
}
