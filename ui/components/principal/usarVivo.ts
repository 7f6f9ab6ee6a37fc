import { useCallback, useRef, useState } from 'react';

/**
 * State whose latest value is also readable synchronously from callbacks and async work
 * (timers, realtime events) that outlive the render they were made in.
 */
function useVivo<T>(inicial: T | (() => T)) {
  const [valor, setValor] = useState(inicial);
  const ref = useRef(valor);
  const poner = useCallback((siguiente: T | ((previo: T) => T)) => {
    const nuevo = typeof siguiente === 'function' ? (siguiente as (previo: T) => T)(ref.current) : siguiente;
    ref.current = nuevo;
    setValor(nuevo);
  }, []);
  return [valor, poner, ref] as const;
}

export const usarVivo = useVivo;
