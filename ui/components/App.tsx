import { MotionConfig } from 'framer-motion';
import { PantallaCarga } from './PantallaCarga';

/** Root of the interface. Until the session and screen flow exist it shows the loading screen. */
export function App() {
  return (
    <MotionConfig reducedMotion="user">
      <PantallaCarga />
    </MotionConfig>
  );
}
