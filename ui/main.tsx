import { createRoot } from 'react-dom/client';
import { App } from './components/App';
import './styles/fuentes.css';
import './styles/app.css';

const root = document.getElementById('root');
if (root) createRoot(root).render(<App />);
