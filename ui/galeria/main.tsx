// Development-only style gallery (served by `npx vite` at /galeria.html; not part of the build).
import { MotionConfig } from 'framer-motion';
import { createRoot } from 'react-dom/client';
import '../styles/fuentes.css';
import '../styles/app.css';
import './galeria.css';
import { aplicarTema, TEMA_PREDETERMINADO } from '../styles/temas';
import { Galeria } from './Galeria';

aplicarTema(new URLSearchParams(location.search).get('tema') ?? TEMA_PREDETERMINADO, document, null);

const root = document.getElementById('root');
if (root)
  createRoot(root).render(
    <MotionConfig reducedMotion="user">
      <Galeria />
    </MotionConfig>,
  );
