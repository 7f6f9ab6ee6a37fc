export * from './claves';
export * from './consulta';
export * from './idiomas';
export {
  TABLA_ESPACIOS,
  TABLA_PLANA,
  TABLA_TEMAS,
  TEXTOS,
  type EspacioNombres,
  type TablaEspacios,
  type TablaPlana,
} from './tablas';
