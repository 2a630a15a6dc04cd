import { useEffect, useState } from 'react';

import { cn } from '@/components/ui/cn';

export const CAROUSEL_MESSAGES = [
  {
    title: 'Exprimez votre ressenti',
    text: 'Check-in hebdomadaire anonyme en 30 secondes. Votre voix compte.',
  },
  {
    title: 'Suivez votre bien-être',
    text: 'Visualisez vos tendances mood et votre évolution semaine après semaine.',
  },
  {
    title: 'Jouez avec vos collègues',
    text: 'Blind tests, quiz et défis 1v1 pour renforcer les liens entre collègues.',
  },
  {
    title: 'Gagnez des Zidaz',
    text: 'Chaque check-in, chaque victoire rapporte des Zidaz à offrir ou convertir.',
  },
  {
    title: '100% anonyme',
    text: 'Vos réponses sont agrégées et jamais individualisées. Confidentialité garantie.',
  },
] as const;

export const CAROUSEL_INTERVAL_MS = 8000;

export function Carousel() {
  const [index, setIndex] = useState(0);

  // Restarting the timer on every change gives a clicked message its full 8 seconds.
  useEffect(() => {
    const timer = setTimeout(
      () => setIndex((i) => (i + 1) % CAROUSEL_MESSAGES.length),
      CAROUSEL_INTERVAL_MS,
    );
    return () => clearTimeout(timer);
  }, [index]);

  const message = CAROUSEL_MESSAGES[index];
  return (
    <div className="max-w-lg">
      <div key={index} className="animate-slide-up">
        <h2 className="text-3xl font-extrabold tracking-tight text-white">{message.title}</h2>
        <p className="mt-3 text-lg leading-relaxed text-white/80">{message.text}</p>
      </div>
      <div className="mt-8 flex gap-2">
        {CAROUSEL_MESSAGES.map((m, i) => (
          <button
            key={m.title}
            type="button"
            aria-label={m.title}
            aria-current={i === index}
            onClick={() => setIndex(i)}
            className={cn(
              'h-2 rounded-full transition-all',
              i === index ? 'w-8 bg-white' : 'w-2 bg-white/40 hover:bg-white/70',
            )}
          />
        ))}
      </div>
    </div>
  );
}
