// What the end-to-end test reads: one line per fact, on the console (the
// host prints it on its standard output).
import { useEffect } from 'react';

export function report(...parts) {
  console.log(`e2e: ${parts.join(' ')}`);
}

// Reports once the component is on screen.
export function useReportMounted(what) {
  useEffect(() => {
    // One frame later: mounted and laid out.
    requestAnimationFrame(() => report('rendered', what));
  }, [what]);
}
