import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { App } from '../components/App';

describe('loading screen', () => {
  it('is what the interface shows first: a status box with a spinner and the loading text', () => {
    localStorage.setItem('vquira_idioma', 'es');
    render(<App />);
    const box = screen.getByRole('status');
    expect(box.className).toBe('center__caja');
    expect(box.parentElement?.className).toBe('center');
    expect(box.querySelector('.vq-girando')).not.toBeNull();
    expect(box.textContent).toBe('Cargando...');
  });
});
