import { createRoot } from 'react-dom/client';
import { App } from './components/App';
import { enHost } from './device/puente';
import './styles/fuentes.css';
import './styles/app.css';

// Styles and the host-only features key off this mark.
if (enHost()) document.documentElement.dataset.anfitrion = 'si';

const root = document.getElementById('root');
if (root) createRoot(root).render(<App />);
