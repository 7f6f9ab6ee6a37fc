import { createRoot } from 'react-dom/client';
import { App } from './components/App';
import { esMac } from './components/preferencias';
import { enHost } from './device/puente';
import './styles/fuentes.css';
import './styles/app.css';

// Styles and the host-only features key off these marks, set before the first render.
if (enHost()) document.documentElement.dataset.anfitrion = 'si';
if (esMac(navigator.platform)) document.documentElement.dataset.plataforma = 'mac';

const root = document.getElementById('root');
if (root) createRoot(root).render(<App />);
