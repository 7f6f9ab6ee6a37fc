#!/usr/bin/python3
"""ventana-x11.py ocultar|mostrar TITULO: unmaps or maps the top-level window called TITULO from
outside the program, as a window manager does when it minimises and restores it."""
import re
import subprocess
import sys

import gi

gi.require_version('Gdk', '3.0')
gi.require_version('GdkX11', '3.0')
from gi.repository import Gdk, GdkX11  # noqa: E402

accion, titulo = sys.argv[1], sys.argv[2]
arbol = subprocess.run(['xwininfo', '-root', '-tree'], capture_output=True, text=True, check=True).stdout
hallada = re.search(r'(0x[0-9a-f]+) "%s"' % re.escape(titulo), arbol)
if not hallada:
    sys.exit('no window called %r' % titulo)
pantalla = Gdk.Display.get_default()
ventana = GdkX11.X11Window.foreign_new_for_display(pantalla, int(hallada.group(1), 16))
ventana.hide() if accion == 'ocultar' else ventana.show()
pantalla.flush()
